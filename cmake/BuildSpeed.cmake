# Three ways to build faster, all optional.
#
# The linker: gold (binutils' own, so on every machine that builds), which
# links the large sanitized test programs in a fraction of the default's
# time and, like it, searches each static library once in link order, so a
# layer that reaches one above its own still does not link. Empty: the
# compiler's default.
set(QSS_LINKER gold CACHE STRING "Linker the compiler is told to use (-fuse-ld=), empty for its default")
if(QSS_LINKER)
  find_program(QSS_LINKER_PROGRAM ld.${QSS_LINKER} NO_CACHE)
  if(QSS_LINKER_PROGRAM)
    add_link_options(-fuse-ld=${QSS_LINKER})
  else()
    message(STATUS "ld.${QSS_LINKER} not found: linking with the compiler's default")
  endif()
endif()
#
# Precompiled headers: the standard and Qt headers nearly every file of the
# libraries reaches, directly or through the project's own headers, parsed
# once per library instead of in every file. The files with instruction-set
# options of their own (cmake/LaneSources.cmake) are compiled without them.
option(QSS_PCH "Precompile the common standard and Qt headers of the libraries" ON)
#
# Batches: the sources of each library and test program compiled a few at a
# time as one file, so the headers they share are parsed and their inline
# code compiled once per batch (the check build's way; a developer's build
# compiles file by file). A file that includes a kernel (.inc) into its own
# unnamed namespace, or has options of its own, is compiled alone.
option(QSS_UNITY_BUILD "Compile the sources of each library and test program in batches" OFF)
set(CMAKE_UNITY_BUILD ${QSS_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

set(QSS_COMMON_HEADERS
  <algorithm> <array> <atomic> <cmath> <cstdint> <cstdlib> <cstring> <functional> <limits> <map>
  <memory> <mutex> <set> <string> <utility> <vector>
  <QString> <QStringList> <QByteArray> <QColor> <QImage> <QPainter> <QFile> <QFileInfo> <QDir>
  <QTimer> <QWidget> <QDialog> <QLabel> <QCheckBox> <QFontMetrics>)


# Files whose helpers in an unnamed namespace share a name with a
# neighbour's (a file-local kPi, Pixel or MakeShape), by folder.
set(QSS_ALONE_SOURCES
  platform/GstMediaPlayer.cpp platform/ShellFolders.cpp imagelib/TSelDirDlg.cpp engine/TEffView.cpp
  shapes/mirror/MirEqTriPatterns.cpp shapes/mirror/MirTriPatterns.cpp shapes/mirror/MirRctPatterns.cpp
  shapes/mirror/TMirObj.cpp
  shapes/mirror3d/M3DRipl.cpp data/TScrSlot.cpp rooms/TQuoRoom.cpp rooms/TQuoRoomRoam.cpp
  show/M3DDriver.cpp show/QuoDriver.cpp config/TAddFromDir.cpp config/TAniColOpts.cpp
  tests/platform/RegistryStoreTest.cpp tests/imagelib/AllocationWatch.cpp tests/imagelib/JasPerFormatsTest.cpp tests/imagelib/JpegCodecTest.cpp
  tests/imagelib/PictureOpenDialogTest.cpp tests/imagelib/TiffCodecTest.cpp tests/engine/TableRendererTest.cpp
  tests/engine/LaneMathTest.cpp tests/engine/TEffMaskTest.cpp tests/engine/TEffMotionTest.cpp
  tests/engine/TEffSurfaceTest.cpp tests/engine/TEffViewTest.cpp tests/shapes/FunnelOverlayTest.cpp
  tests/shapes/KaleidoDriverTest.cpp tests/shapes/KaleidoPictureTest.cpp tests/shapes/KaleidoShapeTest.cpp
  tests/shapes/MirrorPatternTest.cpp tests/shapes/QuoFoldTest.cpp tests/config/AutoCfgCommandsTest.cpp)

get_filename_component(QSS_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# Gives a library its precompiled headers and marks those of its sources
# that are compiled alone in a batched build; called once its sources have
# their own options (cmake/LaneSources.cmake). A test program takes only the
# batch rules (NO_PCH): precompiled headers did not pay for the tests.
function(qss_build_speed target)
  cmake_parse_arguments(PARSE_ARGV 1 speed "NO_PCH" "" "")
  if(QSS_PCH AND NOT speed_NO_PCH)
    target_precompile_headers(${target} PRIVATE ${QSS_COMMON_HEADERS})
  endif()
  if(NOT QSS_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      get_target_property(folder ${target} SOURCE_DIR)
      set(source ${folder}/${source})
    endif()
    if(source MATCHES "\\.cpp$")
      file(STRINGS ${source} kernels REGEX "^#include \".*\\.inc\"")
      get_source_file_property(options ${source} COMPILE_OPTIONS)
      file(RELATIVE_PATH relative ${QSS_SOURCE_ROOT} ${source})
      if(kernels OR options OR relative IN_LIST QSS_ALONE_SOURCES)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()
