# The Debian package: `cpack -G DEB` in the build directory (scripts/package.sh
# does it and runs lintian). Dependencies on shared libraries come from
# dpkg-shlibdeps; what the program loads or starts at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrel")
set(CPACK_PACKAGE_CONTACT "${ORVANE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "administration client for a Redis-configured call-centre server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Orvane is the desktop administration client of a call-centre telephony
server whose whole configuration lives in one Redis database. It connects
directly or through an SSH tunnel, edits extensions, gateways, SIP
profiles, queues, dialers, dialplans and engine configuration files,
manages audio prompts, talks to the engine's console and backs the
configuration up as JSON.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese labels need a CJK font; audio playback needs Qt's multimedia plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei, libqt5multimedia5-plugins")
# plink for the SSH tunnel; the toolkit's translations for its own dialogs
# and buttons; a Secret Service for remembered passwords.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "putty-tools, qttranslations5-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")

include(CPack)
