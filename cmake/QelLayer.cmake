# One static library per source folder. Sources are picked up by glob so a new
# module needs no edit here; CONFIGURE_DEPENDS re-globs on every build.
function(qel_add_layer name dir)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  if(NOT srcs)
    file(WRITE ${CMAKE_BINARY_DIR}/empty/${name}.cpp "// empty layer\n")
    set(srcs ${CMAKE_BINARY_DIR}/empty/${name}.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_DEPS})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/layer.cmake)
    include(${CMAKE_SOURCE_DIR}/${dir}/layer.cmake)
  endif()
endfunction()
