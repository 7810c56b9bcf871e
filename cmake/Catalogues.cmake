# Message catalogues: po/<domain>/<lang>.po compiles to
# <build>/i18n/<lang>/LC_MESSAGES/<domain>.mo, the layout the catalogue
# directory search and bindtextdomain expect, and is copied into the SDK
# tree's share/ryv/i18n, where ryv-pack finds them: a copy of sdk/ packs
# with them. Links would not do: the search passes over a link, and a
# copied SDK would lead back into the tree.
find_program(MSGFMT msgfmt REQUIRED)
set(RYV_I18N_DIR "${CMAKE_BINARY_DIR}/i18n")
set(RYV_SDK_I18N_DIR "${CMAKE_BINARY_DIR}/sdk/share/ryv/i18n")
# Trees configured while one of the two was a link.
foreach(dir "${RYV_I18N_DIR}" "${RYV_SDK_I18N_DIR}")
  if(IS_SYMLINK "${dir}")
    file(REMOVE "${dir}")
  endif()
endforeach()
file(MAKE_DIRECTORY "${RYV_I18N_DIR}" "${RYV_SDK_I18N_DIR}")

function(ryv_add_catalogues domain)
  file(GLOB po_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${domain}/*.po")
  set(outputs)
  foreach(po IN LISTS po_files)
    get_filename_component(lang "${po}" NAME_WE)
    set(mo "${RYV_I18N_DIR}/${lang}/LC_MESSAGES/${domain}.mo")
    set(sdk_mo "${RYV_SDK_I18N_DIR}/${lang}/LC_MESSAGES/${domain}.mo")
    add_custom_command(
      OUTPUT "${mo}" "${sdk_mo}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${RYV_I18N_DIR}/${lang}/LC_MESSAGES"
      COMMAND ${MSGFMT} --check-format --check-domain -o "${mo}" "${po}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${RYV_SDK_I18N_DIR}/${lang}/LC_MESSAGES"
      COMMAND ${CMAKE_COMMAND} -E copy "${mo}" "${sdk_mo}"
      DEPENDS "${po}"
      VERBATIM)
    list(APPEND outputs "${mo}" "${sdk_mo}")
  endforeach()
  add_custom_target(catalogues_${domain} ALL DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY RYV_CATALOGUE_FILES ${outputs})
endfunction()
