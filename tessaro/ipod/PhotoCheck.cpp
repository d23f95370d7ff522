// Parses an iPod's Photo Database and says whether that came through: the
// component runs this in a child process, since a damaged database can crash
// or hang the parser. It ends at once with its answer: what the parse left
// allocated is the system's to take back.
#include <gpod/itdb.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) _exit(2);
    GError* error = nullptr;
    Itdb_PhotoDB* db = itdb_photodb_parse(argv[1], &error);
    _exit(db != nullptr ? 0 : 1);
}
