// Parses an iPod's Photo Database and says whether that came through: the
// component runs this in a child process, since a damaged database can crash
// or hang the parser.
#include <gpod/itdb.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    GError* error = nullptr;
    Itdb_PhotoDB* db = itdb_photodb_parse(argv[1], &error);
    if (db == nullptr) return 1;
    itdb_photodb_free(db);
    return 0;
}
