# Type stubs of strrep.dask (strrep/dask.py).
from typing import Iterable, TypeVar, Union

import dask.bag
import dask.dataframe
import distributed

from . import FileResult, Pairs, _Path

_Collection = TypeVar("_Collection", dask.bag.Bag, dask.dataframe.Series)

def replace_files(pairs: Union[Pairs, _Path], paths: Iterable[_Path],
                  destinations: Iterable[_Path] | None = ...,
                  client: distributed.Client | None = ..., *,
                  threads: int = ...) -> list[FileResult]: ...
def replace_partitions(pairs: Union[Pairs, _Path], collection: _Collection, *,
                       threads: int = ...) -> _Collection: ...
