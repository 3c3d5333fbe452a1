// Anchors the compiled-in resources in a static library; OrvaneWidget calls
// Q_INIT_RESOURCE for each .qrc file of this folder.
