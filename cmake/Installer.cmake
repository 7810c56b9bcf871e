# Installer executables: the installer's entry point linked with a payload
# archive and the record of its digest and product code.
#   ryv_add_installer(<target> PAYLOAD_DIR <dir> [PRODUCT <code>] [PO_DIR <dir>]
#                     [EXCLUDE_FROM_ALL] [DEPENDS <file>...])
# PRODUCT defaults to "zdm", PO_DIR to the repository's po/ (po/<domain>/<lang>.po).
# EXCLUDE_FROM_ALL builds the installer only on request (and leaves it out of
# installers.txt); DEPENDS names files whose change repacks the payload, for
# a payload directory that the build itself fills.
# The work files lie in <current binary dir>/<target>.payload/: stage/ (the
# staged payload with its compiled catalogues), tarfile (the gzip tar archive),
# tarfile.o (the archive as data between _binary_tarfile_start and
# _binary_tarfile_end) and payload.cpp (ryv_payload_digest, ryv_product_code).
# The target's properties RYV_PAYLOAD_DIR, RYV_PAYLOAD_ARCHIVE and
# RYV_PAYLOAD_STAGE name the payload's source, the archive and the staged tree.

# The programs the packing scripts run.
find_program(RYV_TAR tar REQUIRED)
find_program(RYV_PIGZ pigz REQUIRED)
find_program(RYV_SHA256SUM sha256sum REQUIRED)
if(NOT CMAKE_OBJCOPY)
  find_program(CMAKE_OBJCOPY objcopy REQUIRED)
endif()

# An installer starts on servers that have glibc and nothing else: libconfig++,
# libelf with the compression libraries it reads through, and (outside the
# sanitizer trees, whose runtimes need the shared C++ library) the C++ runtime
# are linked in. glibc stays shared: a static one cannot resolve users and
# groups through the system's NSS configuration. Archives in link order.
add_library(ryv_installer_runtime INTERFACE)
foreach(lib config++ elf z zstd)
  string(MAKE_C_IDENTIFIER "RYV_STATIC_LIB_${lib}" var)
  find_library(${var} NAMES lib${lib}.a)
  if(NOT ${var})
    message(FATAL_ERROR "lib${lib}.a not found: the installers link it statically (./dev deps installs it)")
  endif()
  target_link_libraries(ryv_installer_runtime INTERFACE "${${var}}")
endforeach()
if(NOT RYV_SANITIZE)
  target_link_options(ryv_installer_runtime INTERFACE -static-libstdc++ -static-libgcc)
endif()

# Writes <build>/installers.txt, the installers of the build, one path a line;
# called once all are added.
function(ryv_list_installers)
  get_property(installers GLOBAL PROPERTY RYV_INSTALLERS)
  list(JOIN installers "\n" lines)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/installers.txt" CONTENT "${lines}\n")
endfunction()

function(ryv_add_installer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL" "PAYLOAD_DIR;PRODUCT;PO_DIR" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_PAYLOAD_DIR)
    message(FATAL_ERROR "usage: ryv_add_installer(<target> PAYLOAD_DIR <dir> [PRODUCT <code>] [PO_DIR <dir>] [EXCLUDE_FROM_ALL] [DEPENDS <file>...])")
  endif()
  if(NOT arg_PRODUCT)
    set(arg_PRODUCT zdm)
  endif()
  if(NOT arg_PO_DIR)
    set(arg_PO_DIR "${CMAKE_SOURCE_DIR}/po")
  endif()

  set(work "${CMAKE_CURRENT_BINARY_DIR}/${target}.payload")
  set(archive "${work}/tarfile")
  set(object "${work}/tarfile.o")
  set(source "${work}/payload.cpp")

  file(GLOB_RECURSE payload_files CONFIGURE_DEPENDS "${arg_PAYLOAD_DIR}/*")
  file(GLOB po_files CONFIGURE_DEPENDS "${arg_PO_DIR}/*/*.po")
  # Rewritten only when the lists change, so that a removed file rebuilds too.
  set(inputs "${work}/inputs")
  list(JOIN payload_files "\n" payload_lines)
  list(JOIN po_files "\n" po_lines)
  set(input_list "${payload_lines}\n${po_lines}\n")
  set(old_input_list "")
  if(EXISTS "${inputs}")
    file(READ "${inputs}" old_input_list)
  endif()
  if(NOT input_list STREQUAL old_input_list)
    file(WRITE "${inputs}" "${input_list}")
  endif()

  add_custom_command(
    OUTPUT "${archive}"
    COMMAND "${CMAKE_SOURCE_DIR}/tools/pack-payload" "${arg_PAYLOAD_DIR}" "${arg_PO_DIR}" "${work}"
    DEPENDS ${payload_files} ${po_files} "${inputs}" "${CMAKE_SOURCE_DIR}/tools/pack-payload" ${arg_DEPENDS}
    COMMENT "Packing the payload of ${target}"
    VERBATIM)
  # objcopy names the symbols after the input file as given: run it beside
  # "tarfile". Without a .note.GNU-stack section the linker would make the
  # installer's stack executable.
  add_custom_command(
    OUTPUT "${object}"
    COMMAND "${CMAKE_OBJCOPY}" -I binary -O elf64-x86-64 -B i386:x86-64
            --add-section .note.GNU-stack=/dev/null --set-section-flags .note.GNU-stack=contents,readonly
            tarfile tarfile.o
    DEPENDS "${archive}"
    WORKING_DIRECTORY "${work}"
    VERBATIM)
  add_custom_command(
    OUTPUT "${source}"
    COMMAND "${CMAKE_SOURCE_DIR}/tools/payload-source" "${archive}" "${arg_PRODUCT}" "${source}"
    DEPENDS "${archive}" "${CMAKE_SOURCE_DIR}/tools/payload-source"
    VERBATIM)

  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${target} ${exclude} "${CMAKE_SOURCE_DIR}/halden/src/app/main.cpp" "${source}" "${object}")
  target_link_libraries(${target} PRIVATE halden_lib ryv_installer_runtime)
  if(NOT arg_EXCLUDE_FROM_ALL)
    set_property(GLOBAL APPEND PROPERTY RYV_INSTALLERS "$<TARGET_FILE:${target}>")
  endif()
  set_target_properties(${target} PROPERTIES
    RYV_PAYLOAD_DIR "${arg_PAYLOAD_DIR}"
    RYV_PAYLOAD_ARCHIVE "${archive}"
    RYV_PAYLOAD_STAGE "${work}/stage")
endfunction()
