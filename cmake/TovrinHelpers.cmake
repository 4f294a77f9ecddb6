# Shared helpers for the project's CMake files.

# tovrin_glob_sources(<out-var> <dir>...): every .cpp/.c file directly in the given folders.
function(tovrin_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND result ${found})
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tovrin_static_library(<name> SOURCES <files...> [LIBS <libs...>])
# A static, position-independent library with the repository root on the include path.
# With no sources yet it becomes an interface library, so dependants still configure.
function(tovrin_static_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# tovrin_test_dir(<area> LIBS <libs...>): one GoogleTest executable test_<area> from tests/<area>/*.cpp.
function(tovrin_test_dir area)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  tovrin_glob_sources(srcs "${CMAKE_CURRENT_SOURCE_DIR}/${area}")
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${area} ${srcs})
  target_link_libraries(test_${area} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(test_${area} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(test_${area} PRIVATE
    TOVRIN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TOVRIN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(test_${area} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
