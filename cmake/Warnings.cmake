# Per-target warnings; VERBANEL_WERROR turns them into errors (CI does).
function(verbanel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(VERBANEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
