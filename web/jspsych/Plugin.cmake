# Writes the plugin to OUT: TEMPLATE with the version and the columns (the file COLUMNS, which
# pvelmar-columns wrote) in place of @PROJECT_VERSION@ and @PVELMAR_COLUMNS@.
file(READ ${COLUMNS} PVELMAR_COLUMNS)
configure_file(${TEMPLATE} ${OUT} @ONLY)
