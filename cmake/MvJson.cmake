# nlohmann-json (Debian nlohmann-json3-dev, header-only) as the target
# mv_nlohmann_json. The cross build searches only the MinGW root, and adding
# the system's include folder there would put glibc's headers before
# MinGW's; so it gets a copy of the library's headers in the build folder.
if(TARGET mv_nlohmann_json)
  return()
endif()
add_library(mv_nlohmann_json INTERFACE)
find_package(nlohmann_json 3.10 CONFIG QUIET)
if(nlohmann_json_FOUND)
  target_link_libraries(mv_nlohmann_json INTERFACE nlohmann_json::nlohmann_json)
  return()
endif()
find_path(MV_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT MV_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann-json not found: run scripts/install-deps.sh (package nlohmann-json3-dev)")
endif()
set(MV_NLOHMANN_JSON_COPY ${CMAKE_BINARY_DIR}/third_party/include)
file(COPY ${MV_NLOHMANN_JSON_INCLUDE}/nlohmann DESTINATION ${MV_NLOHMANN_JSON_COPY})
target_include_directories(mv_nlohmann_json SYSTEM INTERFACE ${MV_NLOHMANN_JSON_COPY})
