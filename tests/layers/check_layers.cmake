# Every quoted #include of the product's folders must name a header of the
# same folder or of a layer below it (ARCHITECTURE.md, "Layers"). A header
# found only in a higher layer is reported with the file that includes it.
#
#   cmake -DSOURCE_DIR=<repository> -P check_layers.cmake

# Folder: the folders whose headers it may include, itself first.
set(allow_platform platform)
set(allow_sdk sdk)
set(allow_kernel kernel)
set(allow_field field kernel)
set(allow_render render field kernel platform)
set(allow_brush brush render field kernel platform)
set(allow_gpu gpu render field kernel platform)
set(allow_host host host_public sdk brush gpu render field kernel platform)
set(allow_ui ui host host_public sdk brush field kernel platform)
set(allow_module module host host_public ui sdk)
# The OpenFX plug-in stands beside the module on the same layers.
set(allow_ofx ofx host host_public sdk brush gpu render field kernel platform)
# The headless host knows the SDK and the module it loads, not the module's insides.
set(allow_headless headless sdk platform)
# Its document session, under every front end: the parameter indices
# (host/public) and the stored mesh format besides.
set(allow_headless_session headless_session headless host_public field kernel sdk platform)
# The front ends: the parameter indices (host/public), not the rest of host/.
set(allow_tools tools headless_session headless host_public brush render field kernel platform sdk)
set(allow_studio studio headless_session headless host_public brush field kernel platform sdk)

set(folders platform sdk kernel field render brush gpu host host_public ui module ofx headless headless_session
    tools studio)
set(dir_host_public host/public)
set(dir_headless_session headless/session)
foreach(folder IN LISTS folders)
  if(NOT DEFINED dir_${folder})
    set(dir_${folder} ${folder})
  endif()
  file(GLOB_RECURSE paths ${SOURCE_DIR}/${dir_${folder}}/*.h)
  set(headers "")
  foreach(path IN LISTS paths)
    get_filename_component(name ${path} NAME)
    list(APPEND headers ${name})
  endforeach()
  set(headers_${folder} ${headers})
endforeach()
# host/ keeps its public headers for the front ends; headless/ its session
# for them.
list(REMOVE_ITEM headers_host ${headers_host_public})
list(REMOVE_ITEM headers_headless ${headers_headless_session})

set(failures "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${dir_${folder}}/*.h ${SOURCE_DIR}/${dir_${folder}}/*.cpp
       ${SOURCE_DIR}/${dir_${folder}}/*.cu)
  if(folder STREQUAL "host")
    list(FILTER sources EXCLUDE REGEX "/host/public/")
  endif()
  if(folder STREQUAL "headless")
    list(FILTER sources EXCLUDE REGEX "/headless/session/")
  endif()
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
      # "gpu/x.h" names the folder itself.
      if(name MATCHES "^([a-z_]+)/([^/]+)$")
        set(in ${CMAKE_MATCH_1})
        set(file ${CMAKE_MATCH_2})
        list(FIND allow_${folder} ${in} at)
        if(at EQUAL -1)
          list(APPEND failures "${source}: ${name} (${in}/ is not below ${folder}/)")
        endif()
        continue()
      endif()
      set(found FALSE)
      foreach(dir IN LISTS allow_${folder})
        list(FIND headers_${dir} ${name} at)
        if(NOT at EQUAL -1)
          set(found TRUE)
          break()
        endif()
      endforeach()
      if(found)
        continue()
      endif()
      # Generated headers and headers of no product folder are not layers.
      set(owner "")
      foreach(dir IN LISTS folders)
        list(FIND headers_${dir} ${name} at)
        if(NOT at EQUAL -1)
          set(owner ${dir})
          break()
        endif()
      endforeach()
      if(owner)
        list(APPEND failures "${source}: ${name} (in ${owner}/, not below ${folder}/)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "includes that reach up a layer:\n  ${text}")
endif()
