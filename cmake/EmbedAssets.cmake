# Build-time script: compresses every file of ASSET_DIR with brotli and writes OUTPUT_CPP, which
# embeds the compressed bytes (by the assembler's .incbin) and a table of path, type and bytes.
# Usage: cmake -DASSET_DIR=... -DOUTPUT_DIR=... -DOUTPUT_CPP=... -P EmbedAssets.cmake

file(GLOB_RECURSE files RELATIVE ${ASSET_DIR} ${ASSET_DIR}/*)
list(SORT files)
file(MAKE_DIRECTORY ${OUTPUT_DIR})

set(asm "")
set(decls "")
set(rows "")
set(index 0)
foreach(rel IN LISTS files)
  set(compressed ${OUTPUT_DIR}/asset_${index}.br)
  execute_process(COMMAND brotli -f -q 11 -o ${compressed} ${ASSET_DIR}/${rel}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${rel}")
  endif()
  file(SHA256 ${compressed} digest)
  string(APPEND decls "// ${rel}: ${digest}\n")
  get_filename_component(ext ${rel} LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(mime "application/octet-stream")
  if(ext STREQUAL ".html")
    set(mime "text/html; charset=utf-8")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(mime "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(mime "text/css; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(mime "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(mime "image/png")
  elseif(ext STREQUAL ".ico")
    set(mime "image/x-icon")
  elseif(ext STREQUAL ".json")
    set(mime "application/json")
  elseif(ext STREQUAL ".woff2")
    set(mime "font/woff2")
  elseif(ext STREQUAL ".txt")
    set(mime "text/plain; charset=utf-8")
  endif()
  string(APPEND asm "    \".balign 16\\n.global tandrel_asset_${index}\\ntandrel_asset_${index}:\\n.incbin \\\"${compressed}\\\"\\n.global tandrel_asset_${index}_end\\ntandrel_asset_${index}_end:\\n\"\n")
  string(APPEND decls "extern const unsigned char tandrel_asset_${index}[];\nextern const unsigned char tandrel_asset_${index}_end[];\n")
  string(APPEND rows "    {\"/${rel}\", \"${mime}\", {tandrel_asset_${index}, static_cast<std::size_t>(tandrel_asset_${index}_end - tandrel_asset_${index})}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated at build time from ${ASSET_DIR}; do not edit.
#include \"tandrel_shell/assets.hpp\"

__asm__(\".section .rodata\\n\"
${asm}    \".previous\\n\");

extern \"C\" {
${decls}}

namespace tandrel_shell {

std::span<const Asset> embedded_assets() {
    static const Asset table[] = {
${rows}    };
    return table;
}

}  // namespace tandrel_shell
")
if(index EQUAL 0)
  message(FATAL_ERROR "no assets in ${ASSET_DIR}")
endif()
# Rewrite only on change, so an unchanged interface does not relink everything.
if(EXISTS ${OUTPUT_CPP})
  file(READ ${OUTPUT_CPP} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT_CPP} "${content}")
