# Each folder of src/ is a static library that links only the layers beneath it:
#   platform <- text, sound, site <- state <- recorder <- monitor; state <- setup; setup, monitor <- control
# The libraries alone would not refuse a call upward: the program's link may already hold the object
# that answers it. So each layer also has a check program that holds every object of its library and
# links nothing but the layers beneath: a call upward is an undefined reference in the build.
function(vex_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;BELOW" ${ARGN})
  add_library(vex_${name} STATIC ${L_SOURCES})
  target_include_directories(vex_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(vex_${name} PUBLIC ${L_BELOW})
  add_executable(vex_${name}_layer_check ${CMAKE_SOURCE_DIR}/cmake/layer_check.cpp)
  target_link_libraries(vex_${name}_layer_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vex_${name}>")
endfunction()
