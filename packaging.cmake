# The Debian package: "cpack -G DEB" in a Release build directory makes
# orvant2000_<version>_<arch>.deb. The shared libraries it needs come from dpkg-shlibdeps;
# Qt's platform plugins are loaded at run time, so no library names them.
set(CPACK_PACKAGE_NAME orvant2000)
set(CPACK_PACKAGE_VENDOR "ORvanT 2000")
set(CPACK_PACKAGE_CONTACT "ORvanT 2000 maintainers <maintainers@orvant2000.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "knowledge-testing kit with question bases")
set(CPACK_PACKAGE_DESCRIPTION [=[
A teacher builds a question base in the base editor orvant_db_cr_utl:
rich-text multiple-choice questions, one right answer each, help topics and
a header with the grading scale, pass mark, time limits and number of
questions. A student opens the base in the test program orvant, types a
name, answers against two countdowns and gets a grade, a verdict and the
list of wrong answers tied to help topics. otbtool reads, builds and checks
bases from the command line. The user interface is in Russian.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's SQL drivers are plugins too: without the SQLite one no result is recorded; the
# PostgreSQL one is for a classroom's shared journal.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql, qt6-translations-l10n, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
