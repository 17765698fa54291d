# Every library the build uses, found once here; the folders below link the imported targets.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis vorbisenc)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
# Opus sub-sounds, decoded and encoded.
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
# The sample encoders: reading a user's audio file, converting its rate, MPEG layer II through
# libtwolame and layer III through LAME.
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(TWOLAME REQUIRED IMPORTED_TARGET twolame)
find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# The window, the player and the window's tests and benchmarks; the console program links none of it.
set(qt_components Core Gui Widgets Network Multimedia)
if(HARVANE_TESTS)
  list(APPEND qt_components Test)
endif()
find_package(Qt6 REQUIRED COMPONENTS ${qt_components})

if(HARVANE_TESTS OR HARVANE_BENCH)
  # The checks of rebuilt Ogg files.
  pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
  find_package(GTest REQUIRED)
endif()
if(HARVANE_BENCH)
  find_package(benchmark REQUIRED)
endif()
