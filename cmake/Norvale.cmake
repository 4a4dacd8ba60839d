find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Our own code builds with warnings as errors; third-party headers come in as SYSTEM.
set(NORVALE_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
# gcc 12's flow-based bounds warnings misfire on inlined std::vector and std::string code at -O2/-O3
# (release and bench builds); they stay visible but do not stop the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND NORVALE_WARNINGS -Wno-error=array-bounds -Wno-error=restrict -Wno-error=stringop-overflow
       -Wno-error=stringop-overread)
endif()
# The fuzz build (clang) exists to fuzz; the gcc builds are the ones that hold every warning as an error.
if(NORVALE_FUZZ)
  list(APPEND NORVALE_WARNINGS -Wno-error)
endif()

# norvale_library(NAME <folder> [RECURSE] [LINK <targets...>])
# Builds every .cpp below src/<folder> into the static library norvale_<folder>.
function(norvale_library folder)
  cmake_parse_arguments(ARG "RECURSE" "" "LINK" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  set(target norvale_${folder})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_compile_options(${target} PRIVATE ${NORVALE_WARNINGS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} PUBLIC ${ARG_LINK})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${target} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# norvale_pkg(<prefix> <pkg-config modules...>) -> imported target PkgConfig::<prefix>
macro(norvale_pkg prefix)
  pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
endmacro()
