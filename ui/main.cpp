// Chromata: a colour cellular automaton over the pixels of a picture.
#include "Application.h"
#include "Unit1.h"

#include <QByteArray>

#include <memory>

int main(int argc, char** argv) {
    // The world is shown one image pixel to one screen pixel, whatever the screen's scale.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArray("0"));
    TApplication Application(argc, argv);
    std::unique_ptr<TForm1> mainForm;
    try {
        mainForm = std::make_unique<TForm1>();
        Form1 = mainForm.get();
        Form1->show();
        Application.exec();
    } catch (...) {
        TApplication::ShowCurrentException();
    }
    Form1 = nullptr;
    return 0;
}
