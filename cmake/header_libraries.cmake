# The header-only libraries the layers above the interactive program use: tl::expected (the
# value-or-problem results), nlohmann-json, CLI11 and Eigen, each as its own imported target.
# A cross build takes the build machine's headers: each library's own folder is copied beside
# the build, since /usr/include itself (glibc's headers) must never be on a Windows object's
# include path.
set(pizora_header_libraries
    "tl::expected:tl:libexpected-dev"
    "nlohmann_json::nlohmann_json:nlohmann:nlohmann-json3-dev"
    "CLI11::CLI11:CLI:libcli11-dev"
    "Eigen3::Eigen:eigen3:libeigen3-dev")
if(CMAKE_CROSSCOMPILING)
  foreach(library ${pizora_header_libraries})
    string(REPLACE ":" ";" parts "${library}")
    list(GET parts 0 namespace)
    list(GET parts 2 target)
    list(GET parts 3 folder)
    list(GET parts 4 package)
    if(NOT EXISTS /usr/include/${folder})
      message(FATAL_ERROR "/usr/include/${folder} not found: install ${package}")
    endif()
    file(COPY /usr/include/${folder} DESTINATION ${PROJECT_BINARY_DIR}/host-headers)
    set(include_directory ${PROJECT_BINARY_DIR}/host-headers)
    if(folder STREQUAL "eigen3")
      # Eigen's headers are included as <Eigen/...>, from within its folder.
      set(include_directory ${PROJECT_BINARY_DIR}/host-headers/eigen3)
    endif()
    add_library(${namespace}::${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${namespace}::${target} PROPERTIES
                          INTERFACE_INCLUDE_DIRECTORIES ${include_directory})
  endforeach()
else()
  find_package(tl-expected REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(CLI11 REQUIRED)
  find_package(Eigen3 REQUIRED NO_MODULE)
endif()
