#include "lib/run.h"
#include "shell/gtk/web_process_environment.h"

int main(int argc, char** argv) {
  shell::gtk::prepare_web_process_environment();
  horvant::run(argc, argv);
}
