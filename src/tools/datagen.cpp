// Build step: turns the catalogue and the shipped data under data/ into table files.
#include "store/catalogue.h"
#include "store/shipped_data.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: ostrel-datagen DATA_DIR OUT_DIR\n";
        return 2;
    }
    try {
        store::buildShippedTree(store::Catalogue::builtIn(), argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
