#pragma once
// Placeholder until the application object lands.
#include <QApplication>
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
};
