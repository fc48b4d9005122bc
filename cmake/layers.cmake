# One library a folder, in layers. corvane_library(FOLDER BELOW lower... [QT module...])
# makes the library FOLDER, linked to the libraries BELOW it, and gives it an include root
# of its own, BUILD/include/FOLDER, holding a link to each folder it may include from: its
# own and those the libraries below it reach. An include of any other folder fails to
# build. The folder's CMakeLists.txt adds its sources, one a line.
set(CORVANE_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

function(corvane_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BELOW;QT")
  add_library(${folder} STATIC)
  set(reach ${folder})
  foreach(lower ${arg_BELOW})
    if(NOT TARGET ${lower})
      message(FATAL_ERROR "${folder} is made on ${lower}, which is no library yet: "
                          "a lower layer is added before the layers above it")
    endif()
    get_target_property(lower_reach ${lower} CORVANE_REACH)
    list(APPEND reach ${lower_reach})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_target_properties(${folder} PROPERTIES CORVANE_REACH "${reach}")

  set(root ${CORVANE_INCLUDE_ROOTS}/${folder})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(reached ${reach})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${reached} ${root}/${reached} SYMBOLIC)
  endforeach()
  target_include_directories(${folder} PUBLIC ${root})

  find_package(Qt6 6.2 REQUIRED COMPONENTS Core ${arg_QT})
  list(TRANSFORM arg_QT PREPEND Qt6::)
  target_link_libraries(${folder} PUBLIC ${arg_BELOW} Qt6::Core ${arg_QT})
  target_compile_options(${folder} PRIVATE -Wall -Wextra)
  if(CORVANE_FUZZ)
    target_compile_options(${folder} PRIVATE -fsanitize=fuzzer-no-link ${CORVANE_SANITIZE})
    target_link_options(${folder} PUBLIC ${CORVANE_SANITIZE})
  endif()
endfunction()
