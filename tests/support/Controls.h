#pragma once

#include <QObject>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A window's control by its object name, as an accessibility tool finds it. A missing control
// is a broken test, not a failed one: it ends the run with the name.
template <typename T> T* Control(const QObject* root, const QString& name)
{
    T* found = root->findChild<T*>(name);
    if (!found) {
        std::fprintf(stderr, "no control named %s under %s\n", qPrintable(name),
                     qPrintable(root->objectName()));
        std::abort();
    }
    return found;
}
