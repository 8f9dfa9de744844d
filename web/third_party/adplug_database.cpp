// The player base keeps a pointer to AdPlug's song database, defined beside the list of
// all players. The page links one player and no database: the pointer stays null, as in
// a library that was never given a database file.
#include "adplug.h"

CAdPlugDatabase* CAdPlug::database = nullptr;
