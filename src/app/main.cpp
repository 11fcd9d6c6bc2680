// Program entry: builds the data module and every window, then runs the message loop.
#include "app/startup.h"

int main(int argc, char *argv[])
{
    return runApplication(argc, argv);
}
