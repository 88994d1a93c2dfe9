/*
 * Builds the application and returns InitInstance's result as the exit code.
 */
#include "ui/lcr_app.h"

int main(int argc, char** argv) {
    CLcrApp app(argc, argv);
    return app.InitInstance();
}
