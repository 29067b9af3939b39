# Checks the direction of every include between the source folders: a file
# may include headers of its own layer and of the layers below it, never of
# a layer above; a shape family (a folder of shapes/) may include the shared
# shape code in shapes/ but no other family. Each include against these
# rules is printed as file:line.
#   cmake -DQSS_SOURCE=<source folder> -P IncludeDirection.cmake
# The order is the libraries' order in the top-level CMakeLists.txt.
cmake_minimum_required(VERSION 3.25)
set(layers platform imagelib engine shapes data rooms show controls player config app)

# Includes against the order that are let through, each as
# "file -> header" with the reason; none today.
set(allowed)

# Headers of one family that the others may include, with the reason;
# none today.
set(shared_family_headers)

if(NOT QSS_SOURCE)
  message(FATAL_ERROR "QSS_SOURCE (the program's source folder) is not set")
endif()
string(JOIN "|" layer_alternatives ${layers})

set(failures 0)
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} own)
  file(GLOB_RECURSE files RELATIVE ${QSS_SOURCE} ${QSS_SOURCE}/${layer}/*.h ${QSS_SOURCE}/${layer}/*.cpp
       ${QSS_SOURCE}/${layer}/*.inc)
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS ${QSS_SOURCE}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${layer_alternatives})/")
    if(NOT includes)
      continue()
    endif()
    file(READ ${QSS_SOURCE}/${file} text)
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" target "${header}")
      list(FIND layers ${target} theirs)
      set(reason "")
      if(theirs GREATER own AND NOT "${file} -> ${header}" IN_LIST allowed)
        set(reason "${layer} includes ${header} of the ${target} layer above it")
      elseif(file MATCHES "^shapes/([^/]+)/" AND header MATCHES "^shapes/([^/]+)/")
        string(REGEX REPLACE "^shapes/([^/]+)/.*$" "\\1" own_family "${file}")
        string(REGEX REPLACE "^shapes/([^/]+)/.*$" "\\1" their_family "${header}")
        if(NOT own_family STREQUAL their_family AND NOT header IN_LIST shared_family_headers)
          set(reason "the ${own_family} family includes ${header} of the ${their_family} family")
        endif()
      endif()
      if(reason STREQUAL "")
        continue()
      endif()
      # The line number: the newlines before the include line.
      string(FIND "${text}" "${line}" at)
      string(SUBSTRING "${text}" 0 ${at} before)
      string(REGEX MATCHALL "\n" newlines "${before}")
      list(LENGTH newlines number)
      math(EXPR number "${number} + 1")
      message("${file}:${number}: ${reason}")
      math(EXPR failures "${failures} + 1")
    endforeach()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) against the layer order ${layers} or between shape families")
endif()
message(STATUS "Every include follows the layer order")
