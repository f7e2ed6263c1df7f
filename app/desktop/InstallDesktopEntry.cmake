# Run by `cmake --install`: writes the desktop entry of the installed program (its Exec names the
# program under the install prefix chosen at install time) and refreshes the prefix's MIME and desktop
# databases when their tools are there. Expects DESTDIR_PREFIX (the prefix as the files are written,
# DESTDIR included) and PROGRAM (the program's path once installed).
set(entry "[Desktop Entry]
Type=Application
Name=Brimlow
Comment=Книги рецептов: разделы, рецепты, оформленный текст и рисунки
Exec=\"${PROGRAM}\" %f
Icon=brimlow
MimeType=application/x-brimlow-qbk;
Categories=Office;
Terminal=false
")
file(WRITE "${DESTDIR_PREFIX}/share/applications/brimlow.desktop" "${entry}")
message(STATUS "Installing: ${DESTDIR_PREFIX}/share/applications/brimlow.desktop")
find_program(UPDATE_MIME update-mime-database)
find_program(UPDATE_DESKTOP update-desktop-database)
if(UPDATE_MIME)
  execute_process(COMMAND "${UPDATE_MIME}" "${DESTDIR_PREFIX}/share/mime" OUTPUT_QUIET ERROR_QUIET)
endif()
if(UPDATE_DESKTOP)
  execute_process(COMMAND "${UPDATE_DESKTOP}" "${DESTDIR_PREFIX}/share/applications" OUTPUT_QUIET ERROR_QUIET)
endif()
