# The planner's own vector images: every SVG file of resources/vectors/svg/ is copied to
# vectors/svg/ beside the planner's program and test binaries (this folder's binary folder), one of
# the roots where vector names are looked up. Any module may include this file; it acts once.
include_guard(GLOBAL)

set(veskapp_vector_source ${CMAKE_CURRENT_LIST_DIR}/vectors/svg)
set(veskapp_vector_target ${CMAKE_CURRENT_BINARY_DIR}/vectors/svg)
file(GLOB veskapp_vector_files CONFIGURE_DEPENDS ${veskapp_vector_source}/*.svg)
set(veskapp_vector_stamp ${CMAKE_CURRENT_BINARY_DIR}/vectors/svg.stamp)
add_custom_command(
  OUTPUT ${veskapp_vector_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${veskapp_vector_target}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${veskapp_vector_source} ${veskapp_vector_target}
  COMMAND ${CMAKE_COMMAND} -E touch ${veskapp_vector_stamp}
  DEPENDS ${veskapp_vector_files}
  COMMENT "Copying the planner's vector images"
  VERBATIM)
add_custom_target(veskapp_vectors DEPENDS ${veskapp_vector_stamp})

# Every binary that links the planner library gets the images.
function(veskapp_vectors_ready)
  if(TARGET veskapp)
    add_dependencies(veskapp veskapp_vectors)
  endif()
endfunction()
cmake_language(DEFER CALL veskapp_vectors_ready)
