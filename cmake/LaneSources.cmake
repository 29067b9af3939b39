# Files named *Avx2.cpp and *Avx512.cpp hold the AVX2 and AVX-512 builds of
# hot loops, called only on processors that have those instructions; fused
# multiply-add stays off so they give the baseline's numbers. Shared by the
# main build and the fuzz targets' build.
function(qss_lane_sources)
  foreach(source ${ARGN})
    if(source MATCHES "Avx2\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma")
    elseif(source MATCHES "Avx512\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS
        "-mavx512f;-mavx512bw;-mavx512dq;-mavx512vl;-mavx512vbmi;-mno-fma")
    endif()
  endforeach()
endfunction()
