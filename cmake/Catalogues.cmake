# Message catalogues: po/<domain>/<lang>.po compiles to
# <build>/i18n/<lang>/LC_MESSAGES/<domain>.mo, the layout the catalogue
# directory search and bindtextdomain expect; the SDK tree links them where
# ryv-pack finds them for the payloads it packs.
find_program(MSGFMT msgfmt REQUIRED)
set(RYV_I18N_DIR "${CMAKE_BINARY_DIR}/i18n")
file(MAKE_DIRECTORY "${RYV_I18N_DIR}" "${CMAKE_BINARY_DIR}/sdk/share/ryv")
# Relative, so that the tree can be read from outside a chroot it was built in.
file(CREATE_LINK "../../../i18n" "${CMAKE_BINARY_DIR}/sdk/share/ryv/i18n" SYMBOLIC)

function(ryv_add_catalogues domain)
  file(GLOB po_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${domain}/*.po")
  set(outputs)
  foreach(po IN LISTS po_files)
    get_filename_component(lang "${po}" NAME_WE)
    set(mo "${RYV_I18N_DIR}/${lang}/LC_MESSAGES/${domain}.mo")
    add_custom_command(
      OUTPUT "${mo}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${RYV_I18N_DIR}/${lang}/LC_MESSAGES"
      COMMAND ${MSGFMT} --check-format --check-domain -o "${mo}" "${po}"
      DEPENDS "${po}"
      VERBATIM)
    list(APPEND outputs "${mo}")
  endforeach()
  add_custom_target(catalogues_${domain} ALL DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY RYV_CATALOGUE_FILES ${outputs})
endfunction()
