# Cross-builds Wavelark for 64-bit Windows with Debian's MinGW-w64. The posix-thread compiler is
# the one with std::thread and std::mutex; everything is linked statically (libgcc, libstdc++,
# winpthread), so wavelark.exe needs no DLL beside it.
#
# The libraries Debian has no MinGW package of come from scripts/build-mingw-deps, in the cache
# folders named by WAVELARK_MINGW_CORE and WAVELARK_MINGW_WX (environment or cache variables).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(WAVELARK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${WAVELARK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WAVELARK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${WAVELARK_MINGW_TRIPLET}-windres)

foreach(cache_name CORE WX)
  if(NOT WAVELARK_MINGW_${cache_name})
    if(DEFINED ENV{WAVELARK_MINGW_${cache_name}})
      set(WAVELARK_MINGW_${cache_name} $ENV{WAVELARK_MINGW_${cache_name}})
    else()
      string(TOLOWER ${cache_name} folder)
      set(WAVELARK_MINGW_${cache_name} /var/cache/wavelark/mingw-${folder})
    endif()
  endif()
endforeach()
# try_compile projects read this file again without the caller's cache: pass the folders on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WAVELARK_MINGW_CORE WAVELARK_MINGW_WX)

set(CMAKE_FIND_ROOT_PATH /usr/${WAVELARK_MINGW_TRIPLET} ${WAVELARK_MINGW_CORE}
    ${WAVELARK_MINGW_WX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the cross-built libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${WAVELARK_MINGW_CORE}/lib/pkgconfig:${WAVELARK_MINGW_WX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
