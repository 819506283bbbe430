# Every third-party dependency, found once for the whole tree (all from Debian packages).
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NCURSESW REQUIRED IMPORTED_TARGET ncursesw)
# The graphical front end: window and input, text, images, and the font found through fontconfig.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(SDL2_IMAGE REQUIRED IMPORTED_TARGET SDL2_image)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# libzip's CMake package names tools Debian ships separately; pkg-config is enough.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# Debian builds the HTTP server library as a shared library with a declarations-only header.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(ZLIB REQUIRED)
# CRC-32 of whole bundle files (the zlib polynomial) with the CPU's carry-less multiply, several times zlib's speed.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(GTest REQUIRED)
include(GoogleTest)

if(KELVANE_BENCH)
  find_package(benchmark REQUIRED)
  find_package(msgpack-cxx QUIET)
  if(NOT msgpack-cxx_FOUND)
    find_package(msgpackc-cxx REQUIRED CONFIG NAMES msgpack msgpackc-cxx)
  endif()
  find_package(cereal REQUIRED)
  # FindProtobuf: protobuf::libprotobuf, protobuf::protoc and protobuf_generate().
  find_package(Protobuf REQUIRED)
endif()
