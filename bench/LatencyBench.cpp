// Byte-to-screen latency on the real X11 platform. Verbanel runs on xcb under an Xvfb of this
// program's own; this program writes an interface's frames at the real rate (one each 22.5 ms)
// into the pseudo-terminal that Verbanel's port 1 leads to, and watches the window's pixels from
// outside: the X server's damage reports say when they change, and an image of channel 1's
// value box says what it shows. It reports the share of frames whose value reached the screen,
// and the time from the byte that completes a frame to its value on screen.
#include "support/Files.h"
#include "support/Programs.h"
#include "support/Pty.h"
#include "support/SettingsFolder.h"

#include <QCoreApplication>
#include <QProcess>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto Period = std::chrono::microseconds(22500);

// Channel 1's value box, in the window's pixels: 1320, 720, 735 x 255 twips at 15 twips a pixel,
// below the menu bar, which is what the window's height has over the client area's 362.
constexpr int BoxLeft = 88;
constexpr int BoxTopInClient = 48;
constexpr int BoxWidth = 49;
constexpr int BoxHeight = 17;
constexpr int ClientHeight = 362;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The frame whose channel 1 is `value`, and the sync byte after it that completes it.
std::vector<std::uint8_t> Frame(int value)
{
    return {static_cast<std::uint8_t>(value), 100, 100, 100, 100, 100, 100, 100, 255};
}

class Display
{
public:
    explicit Display(const std::string& name)
    {
        m_connection = xcb_connect(name.c_str(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_query_extension_reply_t* damage =
            xcb_get_extension_data(m_connection, &xcb_damage_id);
        m_damageEvent = damage && damage->present ? damage->first_event + XCB_DAMAGE_NOTIFY : -1;
        xcb_discard_reply(m_connection, xcb_damage_query_version(m_connection, 1, 1).sequence);
    }
    ~Display() { xcb_disconnect(m_connection); }

    bool Usable() const { return !xcb_connection_has_error(m_connection) && m_damageEvent >= 0; }

    // The viewable top-level window of that title, if there is one yet.
    std::optional<xcb_window_t> FindWindow(const std::string& title)
    {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (!viewable)
                continue;
            xcb_get_property_reply_t* name =
                xcb_get_property_reply(m_connection,
                                       xcb_get_property(m_connection, 0, children[i],
                                                        XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
                                       nullptr);
            if (name &&
                std::string(static_cast<const char*>(xcb_get_property_value(name)),
                            static_cast<std::size_t>(xcb_get_property_value_length(name))) == title)
                found = children[i];
            std::free(name);
        }
        std::free(tree);
        return found;
    }

    int Height(xcb_window_t window)
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        const int height = geometry ? geometry->height : 0;
        std::free(geometry);
        return height;
    }

    void WatchDamage(xcb_window_t window)
    {
        m_damage = xcb_generate_id(m_connection);
        xcb_damage_create(m_connection, m_damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(m_connection);
    }

    // Waits until the window's pixels change or the time comes; true for a change.
    bool WaitForDamage(Clock::time_point until)
    {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool damage = (event->response_type & 0x7f) == m_damageEvent;
                std::free(event);
                if (damage) {
                    // Taken in: the next change reports again.
                    xcb_damage_subtract(m_connection, m_damage, XCB_NONE, XCB_NONE);
                    xcb_flush(m_connection);
                    return true;
                }
            }
            const auto left = until - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1,
                   static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
    }

    // What the rectangle of the window shows, as one number.
    std::uint64_t Fingerprint(xcb_window_t window, int x, int y, int width, int height)
    {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          ~0u),
            nullptr);
        if (!image)
            return 0;
        std::uint64_t hash = 1469598103934665603ull;
        const std::uint8_t* data = xcb_get_image_data(image);
        for (int i = 0; i < xcb_get_image_data_length(image); ++i)
            hash = (hash ^ data[i]) * 1099511628211ull;
        std::free(image);
        return hash;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    int m_damageEvent = -1;
    xcb_damage_damage_t m_damage = 0;
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p / 100 * values.size())));
    return values[rank - 1];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 3);

    QProcess xvfb;
    const QString xDisplay = StartXvfb(xvfb, QStringLiteral("1024x768x24"));
    if (xDisplay.isEmpty()) {
        std::fprintf(stderr, "latency_bench: Xvfb did not start (is xvfb installed?)\n");
        return 1;
    }
    const std::string display = xDisplay.toStdString();

    Pty pty;
    SettingsFolder config;
    WriteFileBytes(config.FilePath(), "[Port Devices]\n1=" + pty.SlavePath().toLocal8Bit() + "\n");
    QProcess verbanel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.Dir());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), config.Dir());
    verbanel.setProcessEnvironment(env);
    verbanel.setStandardErrorFile(QProcess::nullDevice());
    verbanel.start(QStringLiteral(VERBANEL_PATH), {});

    Display x(display);
    if (!x.Usable()) {
        std::fprintf(stderr, "latency_bench: no X display with the damage extension\n");
        return 1;
    }
    std::optional<xcb_window_t> window;
    for (int wait = 0; wait < 200 && !window; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = x.FindWindow("Verbanel");
    }
    if (!window) {
        std::fprintf(stderr, "latency_bench: the window did not show\n");
        return 1;
    }
    const int boxTop = x.Height(*window) - ClientHeight + BoxTopInClient;
    x.WatchDamage(*window);
    auto box = [&] { return x.Fingerprint(*window, BoxLeft, boxTop, BoxWidth, BoxHeight); };

    // What channel 1's box shows for each value, frames sent slowly.
    pty.Write(std::vector<std::uint8_t>{255});
    std::map<std::uint64_t, int> shows;
    std::vector<int> values;
    for (int value = 60; value < 200; ++value) {
        pty.Write(Frame(value));
        while (x.WaitForDamage(Clock::now() + std::chrono::milliseconds(60))) {
        }
        const std::uint64_t fingerprint = box();
        if (!shows.emplace(fingerprint, value).second) {
            std::fprintf(stderr, "latency_bench: value %d looks like %d on screen\n", value,
                         shows[fingerprint]);
            return 1;
        }
        values.push_back(value);
    }

    // The real rate: each frame's write time, and when its value first showed. Several runs,
    // for the spread a shared machine gives.
    struct RunFigures
    {
        double ShownPercent;
        double P50;
        double P95;
        double Max;
    };
    std::vector<RunFigures> results;
    const int frames = seconds * 1000000 / static_cast<int>(Period.count());
    for (int run = 0; run < runs; ++run) {
        std::vector<Clock::time_point> written(static_cast<std::size_t>(frames));
        std::vector<std::optional<double>> latencyMs(static_cast<std::size_t>(frames));
        std::map<int, int> latestFrameOf; // value -> the newest frame that carried it
        // Runs follow each other within the 250 ms after which a silent link counts as lost (and
        // the first byte after that starts a fresh calibration, which drops the frame it is in).
        const Clock::time_point start = Clock::now() + Period;
        int next = 0;
        while (next < frames || Clock::now() < written[static_cast<std::size_t>(frames - 1)] +
                                                   std::chrono::milliseconds(150)) {
            const Clock::time_point due = start + next * Period;
            if (next < frames && Clock::now() >= due) {
                // Neighbouring frames differ, and a value comes back only after 140 frames.
                const int value = values[static_cast<std::size_t>(next) % values.size()];
                written[static_cast<std::size_t>(next)] = Clock::now();
                pty.Write(Frame(value));
                latestFrameOf[value] = next;
                ++next;
                continue;
            }
            const Clock::time_point until =
                next < frames ? due : Clock::now() + std::chrono::milliseconds(150);
            if (!x.WaitForDamage(until))
                continue;
            const Clock::time_point seen = Clock::now();
            const auto shown = shows.find(box());
            if (shown == shows.end())
                continue;
            const auto frame = latestFrameOf.find(shown->second);
            if (frame == latestFrameOf.end())
                continue;
            auto& latency = latencyMs[static_cast<std::size_t>(frame->second)];
            if (!latency)
                latency = Ms(seen - written[static_cast<std::size_t>(frame->second)]);
        }
        std::vector<double> latencies;
        for (const auto& latency : latencyMs) {
            if (latency)
                latencies.push_back(*latency);
        }
        const RunFigures figures{
            100.0 * static_cast<double>(latencies.size()) / frames, Percentile(latencies, 50),
            Percentile(latencies, 95),
            latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end())};
        std::printf("run %d: %zu of %d frames shown; latency p50 %.2f ms, p95 %.2f ms, max "
                    "%.2f ms\n",
                    run + 1, latencies.size(), frames, figures.P50, figures.P95, figures.Max);
        results.push_back(figures);
    }

    auto spread = [&](double RunFigures::*field, const char* unit, const char* what) {
        std::vector<double> v;
        for (const RunFigures& r : results)
            v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        std::printf("%s: %.2f %s (least %.2f, most %.2f)\n", what, v[v.size() / 2], unit, v.front(),
                    v.back());
    };
    std::printf("median of %d runs of %d s at a frame each 22.5 ms, xcb under Xvfb:\n", runs,
                seconds);
    spread(&RunFigures::ShownPercent, "%", "frames shown");
    spread(&RunFigures::P50, "ms", "latency p50");
    spread(&RunFigures::P95, "ms", "latency p95");
    spread(&RunFigures::Max, "ms", "latency max");
    std::fflush(stdout);

    verbanel.kill();
    verbanel.waitForFinished(3000);
    xvfb.kill();
    xvfb.waitForFinished(3000);
    return 0;
}
