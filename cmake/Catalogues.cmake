# Message catalogues: po/<domain>/<lang>.po compiles to
# <build>/sdk/share/ryv/i18n/<lang>/LC_MESSAGES/<domain>.mo, the layout the
# catalogue directory search and bindtextdomain expect, inside the SDK tree
# where ryv-pack finds them: a copy of sdk/ packs with them. <build>/i18n
# links there, for the installers of the build that search above themselves.
find_program(MSGFMT msgfmt REQUIRED)
set(RYV_I18N_DIR "${CMAKE_BINARY_DIR}/sdk/share/ryv/i18n")
# Trees configured while the catalogues lay outside the SDK had the link the
# other way round.
if(IS_SYMLINK "${RYV_I18N_DIR}")
  file(REMOVE "${RYV_I18N_DIR}")
endif()
if(EXISTS "${CMAKE_BINARY_DIR}/i18n" AND NOT IS_SYMLINK "${CMAKE_BINARY_DIR}/i18n")
  file(REMOVE_RECURSE "${CMAKE_BINARY_DIR}/i18n")
endif()
file(MAKE_DIRECTORY "${RYV_I18N_DIR}")
# Relative, so that the tree can be read from outside a chroot it was built in.
file(CREATE_LINK "sdk/share/ryv/i18n" "${CMAKE_BINARY_DIR}/i18n" SYMBOLIC)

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
