// The binding of the Python module strrep: the types and calls of the public
// API (include/strrep/strrep.h) and its exceptions, with the interpreter's lock
// released while the engine works. It takes and gives bytes only; the package
// around it (strrep/__init__.py) holds the conveniences: text, the cache of
// tables, pickling, many files at once.

#include <Python.h>
#include <pybind11/pybind11.h>
#include <strrep/strrep.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// A contiguous bytes-like object (bytes, bytearray, memoryview, mmap) held
// open: while it is, its bytes neither move nor go, so the engine may read
// them with the interpreter's lock released.
class HeldBytes {
 public:
  explicit HeldBytes(PyObject* object) {
    if (PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) != 0) {
      throw py::error_already_set();
    }
  }
  ~HeldBytes() { PyBuffer_Release(&view_); }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  std::string_view bytes() const {
    return std::string_view(static_cast<const char*>(view_.buf),
                            static_cast<size_t>(view_.len));
  }

 private:
  Py_buffer view_;
};

py::bytes toBytes(const std::string& text) {
  return py::bytes(text.data(), text.size());
}

// The count of each pair, as the bytes of int64 values in table order (the
// package reads them through a memoryview): a table of many pairs costs a
// copy, not an object per pair.
py::bytes countBytes(const strrep::Result& result) {
  return py::bytes(reinterpret_cast<const char*>(result.pairCounts.data()),
                   result.pairCounts.size() * sizeof(int64_t));
}

py::tuple resultTuple(const strrep::Result& result) {
  return py::make_tuple(result.replacements, countBytes(result));
}

strrep::Pairs parse(const py::object& pairFile) {
  const HeldBytes held(pairFile.ptr());
  const py::gil_scoped_release unlocked;
  return strrep::Pairs::parse(held.bytes());
}

strrep::Pairs load(const std::string& path) {
  const py::gil_scoped_release unlocked;
  return strrep::Pairs::load(path);
}

py::bytes replace(const strrep::Pairs& pairs, const py::object& text) {
  const HeldBytes held(text.ptr());
  std::string out;
  {
    const py::gil_scoped_release unlocked;
    out = pairs.replace(held.bytes());
  }
  return toBytes(out);
}

py::tuple replaceCounted(const strrep::Pairs& pairs, const py::object& text) {
  const HeldBytes held(text.ptr());
  std::string out;
  strrep::Result result;
  {
    const py::gil_scoped_release unlocked;
    out = pairs.replace(held.bytes(), &result);
  }
  return py::make_tuple(toBytes(out), result.replacements, countBytes(result));
}

// The bytes-like objects of a tuple, held open for as long as it lives: a
// bytes object is read where it lies (it cannot change, and the tuple keeps
// it), anything else through the buffer protocol.
class HeldTexts {
 public:
  explicit HeldTexts(const py::tuple& texts) {
    const size_t count = texts.size();
    views_.reserve(count);
    buffers_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      PyObject* text =
          PyTuple_GET_ITEM(texts.ptr(), static_cast<Py_ssize_t>(i));
      if (PyBytes_Check(text)) {
        views_.emplace_back(PyBytes_AS_STRING(text),
                            static_cast<size_t>(PyBytes_GET_SIZE(text)));
        continue;
      }
      buffers_.emplace_back();
      if (PyObject_GetBuffer(text, &buffers_.back(), PyBUF_SIMPLE) != 0) {
        buffers_.pop_back();
        throw py::error_already_set();
      }
      views_.emplace_back(static_cast<const char*>(buffers_.back().buf),
                          static_cast<size_t>(buffers_.back().len));
    }
  }
  ~HeldTexts() {
    for (Py_buffer& buffer : buffers_) {
      PyBuffer_Release(&buffer);
    }
  }
  HeldTexts(const HeldTexts&) = delete;
  HeldTexts& operator=(const HeldTexts&) = delete;

  const std::vector<std::string_view>& views() const { return views_; }

 private:
  std::vector<std::string_view> views_;
  std::vector<Py_buffer> buffers_;  // reserved whole: the views' buffers stay
};

// The texts of a sequence of bytes-like objects, taken into a tuple that holds
// them and held open, then replaced in one call with the lock released; with
// `counted`, the list of the outputs comes with a list of (replacements,
// counts) tuples.
py::object replaceMany(const strrep::Pairs& pairs, const py::object& texts,
                       bool counted, int threads) {
  const py::tuple taken =
      py::reinterpret_steal<py::tuple>(PySequence_Tuple(texts.ptr()));
  if (!taken) {
    throw py::error_already_set();
  }
  const HeldTexts held(taken);
  const size_t count = taken.size();
  std::vector<std::string> outs;
  std::vector<strrep::Result> results;
  {
    const py::gil_scoped_release unlocked;
    outs = pairs.replaceMany(held.views(), counted ? &results : nullptr,
                             strrep::Options{threads});
  }
  py::list replaced(count);
  for (size_t i = 0; i < count; ++i) {
    replaced[i] = toBytes(outs[i]);
    std::string().swap(outs[i]);
  }
  if (!counted) {
    return replaced;
  }
  py::list tuples(count);
  for (size_t i = 0; i < count; ++i) {
    tuples[i] = resultTuple(results[i]);
  }
  return py::make_tuple(replaced, tuples);
}

py::tuple replaceFile(const strrep::Pairs& pairs, const std::string& source,
                      const std::string& destination, int threads) {
  strrep::Result result;
  {
    const py::gil_scoped_release unlocked;
    result = pairs.replaceFile(source, destination, strrep::Options{threads});
  }
  return resultTuple(result);
}

py::list pairList(const strrep::Pairs& pairs) {
  py::list list;
  for (const strrep::Pair& pair : pairs.pairs()) {
    list.append(py::make_tuple(toBytes(pair.search), toBytes(pair.replace)));
  }
  return list;
}

}  // namespace

PYBIND11_MODULE(_strrep, m) {
  m.doc() =
      "The engine of strrep: pair tables and their replacements, bytes only.";
  static py::exception<strrep::Error> error(m, "Error");
  static py::exception<strrep::PairFileError> pairFileError(m, "PairFileError",
                                                            error.ptr());
  // A FileError becomes OSError(errno, the program's text, the file name), so
  // that it comes out as FileNotFoundError, PermissionError and the others.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) {
        std::rethrow_exception(failure);
      }
    } catch (const strrep::FileError& e) {
      const py::object name =
          py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
              e.path().data(), static_cast<Py_ssize_t>(e.path().size())));
      if (!name) {
        throw py::error_already_set();
      }
      const py::tuple args = py::make_tuple(e.code(), e.what(), name);
      PyErr_SetObject(PyExc_OSError, args.ptr());
    } catch (const strrep::PairFileError& e) {
      pairFileError(e.what());
    } catch (const strrep::MemoryError& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const strrep::Error& e) {
      error(e.what());
    }
  });

  py::class_<strrep::Pairs>(m, "Pairs")
      .def_static("parse", &parse, py::arg("pair_file"))
      .def_static("load", &load, py::arg("path"))
      .def("replace", &replace, py::arg("text"))
      .def("replace_counted", &replaceCounted, py::arg("text"))
      .def("replace_many", &replaceMany, py::arg("texts"), py::arg("counted"),
           py::arg("threads"))
      .def("replace_file", &replaceFile, py::arg("source"),
           py::arg("destination"), py::arg("threads"))
      .def("pairs", &pairList)
      .def("__len__", &strrep::Pairs::size)
      .def("pair_file",
           [](const strrep::Pairs& pairs) { return toBytes(pairs.pairFile()); })
      .def("unmatched_searches", &strrep::Pairs::unmatchedSearches)
      .def("unmatched_replaces", &strrep::Pairs::unmatchedReplaces);
}
