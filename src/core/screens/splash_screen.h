#pragma once

#include <QWidget>

namespace vantrel::core {

// Shown while start-up runs: a small progress indicator and the product name.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
};

} // namespace vantrel::core
