import { useStore } from "../../../store";
import { goToResult } from "./goToResult";

export function SearchPanel() {
  const query = useStore((s) => s.searchQuery);
  const useRegex = useStore((s) => s.searchUseRegex);
  const results = useStore((s) => s.searchResults);
  const store = useStore.getState;

  return (
    <div className="search-panel">
      <div className="search-row">
        <input
          className="scan-cycle-input search-input"
          placeholder="Search in project..."
          aria-label="Search in project"
          value={query}
          onChange={(event) => store().setSearchQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") store().searchAllFiles();
          }}
        />
        <label className="search-regex">
          <input type="checkbox" checked={useRegex} onChange={(event) => store().setSearchUseRegex(event.target.checked)} />
          Regex
        </label>
        <button type="button" className="io-btn" onClick={() => store().searchAllFiles()}>
          Search
        </button>
      </div>
      {results.length === 0 ? (
        <div className="muted">{query !== "" ? "No results" : "Type a query and press Enter or Search"}</div>
      ) : (
        <div className="search-results" role="list">
          {results.map((hit, index) => (
            <div
              key={index}
              role="listitem"
              className="diagnostic-item result-row"
              onClick={() => goToResult(hit.file, hit.line)}
            >
              <span className="location result-location">
                {hit.file}:{hit.line}:{hit.col}
              </span>
              <span className="result-text">{hit.text}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
