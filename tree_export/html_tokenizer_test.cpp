#include "tree_export/html_tokenizer.h"

#include <gtest/gtest.h>
