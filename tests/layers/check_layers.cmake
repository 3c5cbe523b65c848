# Every quoted #include of the product's folders must name a header of the
# same folder or of a layer below it (ARCHITECTURE.md, "Layers"). A header
# found only in a higher layer is reported with the file that includes it.
#
#   cmake -DSOURCE_DIR=<repository> -P check_layers.cmake

# Folder: the folders whose headers it may include, itself first.
set(kernel render_kernel)
set(allow_platform platform)
set(allow_sdk sdk)
set(allow_field field ${kernel})
set(allow_render render field platform)
set(allow_brush brush field ${kernel} platform)
set(allow_gpu gpu render field platform)
set(allow_host host sdk gpu render field platform)
set(allow_ui ui host sdk brush field ${kernel} platform)
set(allow_module module host ui sdk)
# The OpenFX plug-in stands beside the module on the same layers.
set(allow_ofx ofx host sdk render field platform)
# The headless host knows the SDK and the module it loads, not the module's insides.
set(allow_headless headless sdk platform)

# The kernel's headers: the part of render/ that field, brush and ui share.
set(render_kernel_headers mv_frame.h mv_compat.h mv_compat_wide.h mv_catmull_rom.h mv_kernel.h)

set(folders platform sdk field render brush gpu host ui module ofx headless)
foreach(folder IN LISTS folders)
  file(GLOB headers RELATIVE ${SOURCE_DIR}/${folder} ${SOURCE_DIR}/${folder}/*.h)
  set(headers_${folder} ${headers})
endforeach()
set(headers_render_kernel ${render_kernel_headers})

set(failures "")
foreach(folder IN LISTS folders)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.cu)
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
