# Installers: a product's payload packed onto the installer runtime by
# ryv-pack. The runtime and ryv-pack are built once (halden/CMakeLists.txt)
# into an SDK tree of the build, laid out as the released SDK:
#   sdk/bin/            ryv-pack, attach-config, sign-installer, verify-installer,
#                       files-sbom
#   sdk/libexec/        ryv-runtime
#   sdk/share/ryv/i18n/ the runtime's compiled catalogues
#   sdk/README.md       for product teams
#
#   ryv_add_installer(<target> PAYLOAD_DIR <dir> [PRODUCT <code>] [VERSION <v>]
#                     [BUILD_LABEL <label>] [BUILD_NR <n>] [EXCLUDE_FROM_ALL]
#                     [FILES_SBOM] [DEPENDS <file>...])
# packs <build>/installers/<target>. PRODUCT, VERSION, BUILD_LABEL and
# BUILD_NR default to the demo product's "zdm", "2.10", "release/zdm-210" and
# "rev25694". EXCLUDE_FROM_ALL packs the installer only on request (and leaves
# it out of installers.txt); DEPENDS names files whose change repacks it, for
# a payload directory that the build itself fills. FILES_SBOM packs a
# software bill of materials that files-sbom makes of the payload's files
# (<target>.payload/sbom.cdx.json). The target's properties
# RYV_INSTALLER_FILE, RYV_PAYLOAD_ARCHIVE (a copy of the packed archive, for
# the tests) and RYV_PAYLOAD_DIR name the installer, its archive and source;
# RYV_SBOM the packed bill of materials, empty without FILES_SBOM.

set(RYV_SDK_DIR "${CMAKE_BINARY_DIR}/sdk")
set(RYV_INSTALLER_DIR "${CMAKE_BINARY_DIR}/installers")
foreach(tool attach-config sign-installer verify-installer files-sbom)
  configure_file("${CMAKE_SOURCE_DIR}/tools/${tool}" "${RYV_SDK_DIR}/bin/${tool}" COPYONLY)
endforeach()
configure_file("${CMAKE_SOURCE_DIR}/tools/sdk-README.md" "${RYV_SDK_DIR}/README.md" COPYONLY)

# An installer starts on servers that have glibc and nothing else: libconfig++,
# zlib and (outside the sanitizer trees, whose runtimes need the shared C++
# library) the C++ runtime are linked in. glibc stays shared: a static one cannot resolve users and
# groups through the system's NSS configuration. Archives in link order.
add_library(ryv_installer_runtime INTERFACE)
foreach(lib config++ z)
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
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL;FILES_SBOM"
                        "PAYLOAD_DIR;PRODUCT;VERSION;BUILD_LABEL;BUILD_NR" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_PAYLOAD_DIR)
    message(FATAL_ERROR "usage: ryv_add_installer(<target> PAYLOAD_DIR <dir> [PRODUCT <code>] [VERSION <v>] [BUILD_LABEL <label>] [BUILD_NR <n>] [EXCLUDE_FROM_ALL] [FILES_SBOM] [DEPENDS <file>...])")
  endif()
  foreach(field PRODUCT VERSION BUILD_LABEL BUILD_NR)
    set(default_PRODUCT zdm)
    set(default_VERSION 2.10)
    set(default_BUILD_LABEL release/zdm-210)
    set(default_BUILD_NR rev25694)
    if(NOT arg_${field})
      set(arg_${field} "${default_${field}}")
    endif()
  endforeach()

  set(installer "${RYV_INSTALLER_DIR}/${target}")
  set(archive "${CMAKE_CURRENT_BINARY_DIR}/${target}.payload/tarfile")
  file(GLOB_RECURSE payload_files CONFIGURE_DEPENDS "${arg_PAYLOAD_DIR}/*")
  # Rewritten only when the list changes, so that a removed file repacks too.
  set(inputs "${CMAKE_CURRENT_BINARY_DIR}/${target}.payload/inputs")
  list(JOIN payload_files "\n" input_list)
  set(old_input_list "")
  if(EXISTS "${inputs}")
    file(READ "${inputs}" old_input_list)
  endif()
  if(NOT EXISTS "${inputs}" OR NOT input_list STREQUAL old_input_list)
    file(WRITE "${inputs}" "${input_list}")
  endif()
  get_property(catalogues GLOBAL PROPERTY RYV_CATALOGUE_FILES)

  set(sbom_option)
  set(sbom)
  if(arg_FILES_SBOM)
    set(sbom "${CMAKE_CURRENT_BINARY_DIR}/${target}.payload/sbom.cdx.json")
    set(sbom_option --sbom "${sbom}")
    add_custom_command(
      OUTPUT "${sbom}"
      COMMAND "${RYV_SDK_DIR}/bin/files-sbom" "${arg_PAYLOAD_DIR}" "${arg_PRODUCT}" "${arg_VERSION}" "${sbom}"
      DEPENDS "${CMAKE_SOURCE_DIR}/tools/files-sbom" ${payload_files} "${inputs}" ${arg_DEPENDS}
      COMMENT "Listing the files of ${target}'s payload"
      VERBATIM)
  endif()

  add_custom_command(
    OUTPUT "${installer}" "${archive}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${RYV_INSTALLER_DIR}"
    COMMAND ryv-pack --product "${arg_PRODUCT}" --version "${arg_VERSION}"
            --build-label "${arg_BUILD_LABEL}" --build-nr "${arg_BUILD_NR}"
            --runtime "$<TARGET_FILE:ryv-runtime>" ${sbom_option} "${arg_PAYLOAD_DIR}" "${installer}"
    COMMAND ryv-pack --section ryv_payload "${installer}" "${archive}"
    DEPENDS ryv-pack ryv-runtime ${payload_files} ${catalogues} "${inputs}" ${sbom} ${arg_DEPENDS}
    COMMENT "Packing ${target}"
    VERBATIM)

  set(all ALL)
  if(arg_EXCLUDE_FROM_ALL)
    set(all)
  else()
    set_property(GLOBAL APPEND PROPERTY RYV_INSTALLERS "${installer}")
  endif()
  add_custom_target(${target} ${all} DEPENDS "${installer}" "${archive}")
  set_target_properties(${target} PROPERTIES
    RYV_INSTALLER_FILE "${installer}"
    RYV_PAYLOAD_DIR "${arg_PAYLOAD_DIR}"
    RYV_PAYLOAD_ARCHIVE "${archive}"
    RYV_SBOM "${sbom}")
endfunction()
