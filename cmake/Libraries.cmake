# verbanel_library(TARGET [NO_MOC]) makes a library of src/ what it is: its folder's files, seen by
# itself and by whoever links it as "<folder>/File.h", and nothing else of src/. The include root
# is a folder of its own in the build tree, holding only a link named after the library's folder,
# so a library cannot include a file of one it does not link, however it spells the path. Then
# verbanel_target gives it the warnings.
function(verbanel_library target)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include-roots/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
  verbanel_target(${target} ${ARGN})
endfunction()
