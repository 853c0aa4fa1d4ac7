# Included by the fuzz projects after they set VEMZO_TOP: the language
# standard, the packages the library's sources need, its version header, and
# vemzo_fuzz_library(NAME SOURCE...) for a static library of those sources.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(VEMZO_VERSION_STRING "fuzz")
set(VEMZO_SHAREDIR "${VEMZO_TOP}/share")

find_package(PkgConfig REQUIRED)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
pkg_check_modules(LIBXML REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(Boost REQUIRED)
find_library(READSTAT_LIB readstat REQUIRED)
find_path(READSTAT_INCLUDE readstat.h REQUIRED)

configure_file(${VEMZO_TOP}/libvemzo/version.h.in ${CMAKE_CURRENT_BINARY_DIR}/include/vemzo/version.h @ONLY)

function(vemzo_fuzz_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${VEMZO_TOP} ${VEMZO_TOP}/libvemzo/include
                             ${CMAKE_CURRENT_BINARY_DIR}/include PRIVATE ${READSTAT_INCLUDE})
  target_link_libraries(${name} PUBLIC PkgConfig::GLIB PkgConfig::LIBXML PkgConfig::LIBZIP
                        PkgConfig::ZLIB PkgConfig::LIBDEFLATE PkgConfig::FREEXL ${READSTAT_LIB} Eigen3::Eigen Boost::boost)
endfunction()
