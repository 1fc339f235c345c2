#!/usr/bin/env bash
# scripts/check-layers on a copy of the tree: the tree as it is passes; each way of reaching a
# library that a target does not link, planted in a file, is refused and named; what a target's
# links allow, a link added in its CMakeLists.txt included, passes.
#   CheckLayersTest.sh SOURCE_DIR
set -uo pipefail
source=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/scripts"
cp -r "$source/src" "$source/tools" "$copy/"
cp "$source/scripts/check-layers" "$copy/scripts/"
passed=0
failed=0

# Runs the check with FILE's LINES appended (and CMAKE_LINE appended to FILE's folder's
# CMakeLists.txt, when given), then puts both back. Prints what the check said.
CheckWith() {
  local file=$1 lines=$2 cmakeLine=${3:-}
  local cmakeLists=${file%/*}/CMakeLists.txt
  cp "$copy/$file" "$copy/$file.kept"
  cp "$copy/$cmakeLists" "$copy/$cmakeLists.kept"
  printf '%s\n' "$lines" >>"$copy/$file"
  [[ -n $cmakeLine ]] && printf '%s\n' "$cmakeLine" >>"$copy/$cmakeLists"
  "$copy/scripts/check-layers" "$copy" 2>&1
  local status=$?
  mv "$copy/$file.kept" "$copy/$file"
  mv "$copy/$cmakeLists.kept" "$copy/$cmakeLists"
  return $status
}

Expect() {
  local what=$1 outcome=$2
  if [[ $outcome == ok ]]; then
    ((++passed))
  else
    ((++failed))
    echo "FAILED: $what: $outcome"
  fi
}

if said=$("$copy/scripts/check-layers" "$copy" 2>&1); then
  Expect "the tree as it is" ok
else
  Expect "the tree as it is" "refused: $said"
fi

# FILE | the line planted in it | what the refusal says
refused=(
  'src/link/LinkTally.cpp|#include "../settings/PortFields.h"|no ".."'
  'src/link/LinkTally.cpp|#include "link/../settings/PortFields.h"|no ".."'
  'src/link/LinkTally.cpp|# include "../settings/PortFields.h"|no ".."'
  'src/link/LinkTally.cpp|  #  include "settings/PortFields.h"|does not link the library of settings/'
  'src/link/LinkTally.cpp|%:include "settings/PortFields.h"|does not link the library of settings/'
  'src/link/LinkTally.cpp|#include_next <settings/PortFields.h>|does not link the library of settings/'
  'src/link/LinkTally.cpp|#include "/usr/include/unistd.h"|absolute path'
  'src/link/LinkTally.cpp|#include <unistd.h>|a standard header only'
  'src/link/LinkTally.cpp|#include <QtCore/QString>|does not link Qt'"'"'s Core'
  'src/link/LinkTally.cpp|#include "ChannelFrame.h"|name the library: "link/ChannelFrame.h"'
  'src/link/LinkTally.cpp|#include LINK_HEADER|in quotes or angle brackets'
  'src/capture/CaptureWriter.cpp|#include <QString>|a standard or POSIX header only'
  'src/report/ReportFile.cpp|#include "../ui/Twips.h"|no ".."'
  'src/report/ReportFile.cpp|#include "ui/Twips.h"|does not link the library of ui/'
  'src/report/ReportFile.cpp|#include <QtWidgets/QWidget>|does not link Qt'"'"'s Widgets'
  'src/port/SerialPort.cpp|#include "settings/PortFields.h"|does not link the library of settings/'
  'tools/sim/SimStream.cpp|#include "SimPort.h"|does not link the target of SimPort.h'
  'tools/log/FrameLog.cpp|#include "FindReport.h"|does not link the target of FindReport.h'
  'tools/log/FrameLog.cpp|#include "../sim/SimStream.h"|no ".."'
)
for row in "${refused[@]}"; do
  IFS='|' read -r file line words <<<"$row"
  if said=$(CheckWith "$file" "$line"); then
    Expect "$file: $line" "passed, should be refused"
  elif [[ $said != *"$file:"*"$line"*"$words"* ]]; then
    Expect "$file: $line" "refused without naming it: $said"
  else
    Expect "$file: $line" ok
  fi
done

# A header that no target lists is no target's, so no link covers it.
touch "$copy/src/link/Unlisted.h"
if said=$("$copy/scripts/check-layers" "$copy" 2>&1) || [[ $said != *"src/link/Unlisted.h"*"in no target"* ]]; then
  Expect "a header in no target" "not refused as such: $said"
else
  Expect "a header in no target" ok
fi
rm "$copy/src/link/Unlisted.h"

# FILE | the line planted in it | the line added to its CMakeLists.txt
allowed=(
  'src/report/ReportFile.cpp|#include "link/ChannelFrame.h"|'
  'src/ui/Form1.cpp|#include "capture/CaptureFormat.h"|'
  'src/ui/Form1.cpp|#include <QtGui/QImage>|'
  'tools/log/TestRun.cpp|#include "FrameLog.h"|'
  'src/capture/CaptureWriter.cpp|#include <unistd.h>|'
  'src/link/LinkTally.cpp|#include "process/StopSignals.h"|target_link_libraries(verbanel_link PUBLIC verbanel_process)'
)
for row in "${allowed[@]}"; do
  IFS='|' read -r file line cmakeLine <<<"$row"
  if said=$(CheckWith "$file" "$line" "$cmakeLine"); then
    Expect "$file: $line" ok
  else
    Expect "$file: $line" "refused: $said"
  fi
done

echo "$passed passed, $failed failed"
((failed == 0))
