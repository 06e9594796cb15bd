# cmake -DFOLDER=<folder> -P http_library_headers.cmake: fails, naming each file, when a source
# under FOLDER includes a header of libcurl or libmicrohttpd. Those libraries are used through
# net/ only; their headers are on every include path, so only the sources can show this.
file(GLOB_RECURSE sources ${FOLDER}/*.cpp ${FOLDER}/*.h)
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](curl/|microhttpd\\.h)")
  if(includes)
    list(APPEND offenders "${source}: ${includes}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "HTTP library headers outside net/:\n${text}")
endif()
