# What `cmake --install` and the Debian package lay out:
#
#   lib/tesserin/   libtesserin.so and the libraries it loads, found through
#                   a RUNPATH of $ORIGIN, so the folder works wherever it is
#                   copied, without LD_LIBRARY_PATH
#   bin/tesserin    the command-line host; it finds the tag in
#                   ../lib/tesserin beside itself (DefaultTagLibraryPath)
#   share/tesserin/ the README and the sample chart with its origin and licence
#
# The folder names are fixed rather than GNUInstallDirs' (which would put a
# Debian /usr install in lib/x86_64-linux-gnu): the host looks for exactly
# ../lib/tesserin, and the server is given the library's path by hand.
# Nothing of the tests or benchmarks is installed.

set(TESSERIN_INSTALL_TAG_DIR lib/tesserin)

set(tesserin_tag_libraries tesserin planimo jpeg5 tesserin_memory)
set_target_properties(${tesserin_tag_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${tesserin_tag_libraries} LIBRARY DESTINATION ${TESSERIN_INSTALL_TAG_DIR})
# The host links none of them; it dlopens the tag by its full path.
install(TARGETS tesserin_cli RUNTIME DESTINATION bin)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/tesserin)
# The README shows this picture.
install(FILES ${PROJECT_SOURCE_DIR}/docs/seattle-waterfront.jpg DESTINATION share/tesserin/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples/charts/ DESTINATION share/tesserin/charts)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION share/tesserin/examples)

# The Debian package: cpack --config build/CPackConfig.cmake (make package).
# Its files are stripped, as Debian's are: the debug information names the
# build and source directories.
set(TESSERIN_PACKAGE_CONTACT "Tesserin maintainers <maintainers@tesserin.invalid>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tesserin)
set(CPACK_PACKAGE_VENDOR Tesserin)
set(CPACK_PACKAGE_CONTACT "${TESSERIN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "CFX_TESSERIN: georeferenced chart views as JPEG for a ColdFusion server")
set(CPACK_PACKAGE_DESCRIPTION
    "A C++ CFX custom tag (lib/tesserin/libtesserin.so, entry ProcessTagRequest) that cuts a view of a georeferenced raster chart, writes it as a JPEG and hands the page the coefficients between picture pixels and latitude/longitude; with the command-line host tesserin and a sample chart.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# dpkg-shlibdeps derives the dependencies on GDAL, TurboJPEG and the C++
# runtime from the libraries' NEEDED entries; our own libraries beside the
# tag are found through their $ORIGIN RUNPATH in the package's tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
