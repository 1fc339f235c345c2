# Per-target warnings: every target links verbanel_warnings PRIVATE, so that the options reach its
# own sources only. VERBANEL_WERROR turns them into errors (the ci and asan presets do).
add_library(verbanel_warnings INTERFACE)
target_compile_options(verbanel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       $<$<BOOL:${VERBANEL_WERROR}>:-Werror>)
