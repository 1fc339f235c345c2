# Per-target warnings: every target links verbanel_warnings PRIVATE, through verbanel_target below,
# so that the options reach its own sources only. VERBANEL_WERROR turns them into errors (the ci
# and asan presets do).
add_library(verbanel_warnings INTERFACE)
target_compile_options(verbanel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                   $<$<BOOL:${VERBANEL_WERROR}>:-Werror>)

# verbanel_target(TARGET [NO_MOC]) is what every target of ours gets: the warnings above, and with
# NO_MOC no moc pass, for a target without Qt's meta-objects.
function(verbanel_target target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_MOC" "" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "verbanel_target(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  target_link_libraries(${target} PRIVATE verbanel_warnings)
  if(arg_NO_MOC)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF)
  endif()
endfunction()
