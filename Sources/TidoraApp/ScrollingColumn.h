#pragma once
// The frame of a screen whose content scrolls: a vertical scroll area filling the screen, holding
// one column at most so wide, centred in the width there is.

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace tidora::app {

// Fills `screen` (which must have no layout yet) and returns the column to lay the content in.
inline QWidget* scrollingColumn(QWidget* screen, int maxWidth) {
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(screen);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* canvas = new QWidget(scroll);
    auto* centred = new QHBoxLayout(canvas);
    auto* column = new QWidget(canvas);
    column->setMaximumWidth(maxWidth);
    centred->addStretch(1);
    centred->addWidget(column, 100);
    centred->addStretch(1);
    scroll->setWidget(canvas);
    return column;
}

}  // namespace tidora::app
