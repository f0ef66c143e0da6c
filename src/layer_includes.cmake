# cmake -DLAYER=<folder> -DSTAMP=<file> -P layer_includes.cmake
#
# A layer's files name the headers they include from the include roots ("files/record_file.h"),
# never by a path that climbs with "..": "../run/run_driver.h" would be found beside the file
# and so get round the roots that keep each layer to the layers below it. Any such include
# fails the build, with the file and line; otherwise the stamp file is written.
file(GLOB_RECURSE files ${LAYER}/*.cpp ${LAYER}/*.h)
set(found "")
foreach(source ${files})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
      set(named ${CMAKE_MATCH_1})
      if(named MATCHES "(^|/)\\.\\.(/|$)")
        string(APPEND found "\n  ${source}: #include \"${named}\"")
      endif()
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "an include climbs out of its folder with \"..\"; name the header from "
                      "its layer (\"files/x.h\"), as the include roots allow:${found}")
endif()
file(WRITE ${STAMP} "")
