#pragma once

// One part of the window (the top bar, the banner, the sidebar, the chat panel, a panel) built and
// updated inside a guard: when building or updating it throws, the part shows the failure in red
// in its place and the rest of the window keeps working. The next update tries to build it again.

#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace vantrel::workbench {

// What replaces a part that failed: "页面渲染出错（已隔离，不影响其他区域）：", a line break and the
// failure's description, selectable, in red on light red, scrollable.
class FailedPartView : public QWidget {
    Q_OBJECT
public:
    explicit FailedPartView(const QString& description, QWidget* parent = nullptr);
    QString text() const;

private:
    QString m_text;
};

class PartSlot : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;
    PartSlot(const QString& name, Builder build, QWidget* parent = nullptr);

    // Builds the part (again), replacing what the slot shows.
    void rebuild();
    // Updates the part in place; when it shows the failure, builds it again first.
    template <typename W> void update(const std::function<void(W*)>& fn) {
        run([this, &fn] {
            if (auto* w = qobject_cast<W*>(m_content))
                fn(w);
        });
    }
    // Runs `fn` in the guard.
    void run(const std::function<void()>& fn);

    QWidget* content() const { return m_content; }
    bool failed() const { return m_failed; }

private:
    void fail(const QString& description);
    void show(QWidget* widget);

    Builder m_build;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    bool m_failed = false;
};

// The message views keep the text most recently handed to a markdown view in one slot for the
// whole program. The workbench forgets it when it closes (signing out and switching close it), so
// no text of one account outlives its screen.
void forgetLastMarkdownText();

} // namespace vantrel::workbench
