# Files named *Avx2.cpp and *Avx512.cpp hold the AVX2 and AVX-512 builds of
# hot loops, called only on processors that have those instructions; fused
# multiply-add stays off so they give the baseline's numbers. Shared by the
# main build and the fuzz targets' build. Their options differ from the
# library's, so they do not take its precompiled headers.
function(qss_lane_sources)
  foreach(source ${ARGN})
    if(source MATCHES "Avx2\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma"
        SKIP_PRECOMPILE_HEADERS ON)
    elseif(source MATCHES "Avx512\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS
        "-mavx512f;-mavx512bw;-mavx512dq;-mavx512vl;-mavx512vbmi;-mno-fma" SKIP_PRECOMPILE_HEADERS ON)
    elseif(source MATCHES "mirror/TMirMapping\\.cpp$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC 12's straight-line vectorizer pairs the x and y halves of a
      # distorted reflection wrongly at -O2 and above: the tables of mirrors
      # with distortions came out different from the unoptimised build's.
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-fno-tree-slp-vectorize"
        SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
